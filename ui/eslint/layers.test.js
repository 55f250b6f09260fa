// @vitest-environment node
import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, it } from 'vitest';
import layers from './layers.js';

RuleTester.describe = describe;
RuleTester.it = it;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser, ecmaVersion: 2022, sourceType: 'module' } });
const at = (file) => `/repo/ui/src/${file}`;
const crossing = [{ messageId: 'crossing' }];

tester.run('no-crossing-imports', layers.rules['no-crossing-imports'], {
  valid: [
    { filename: at('features/vault/detail/Summary.tsx'), code: "import { api } from '../../../lib/serviceClient';" },
    { filename: at('features/vault/detail/Summary.tsx'), code: "import { Badge } from '../../../components/Badge';" },
    { filename: at('features/vault/detail/Summary.tsx'), code: "import { VaultCard } from '../VaultCard';" },
    { filename: at('app/screens.tsx'), code: "import { MeetingVault } from '../features/vault/MeetingVault';" },
    { filename: at('components/CopyButton.tsx'), code: "import { Icon } from './Icon';" },
    { filename: at('main.tsx'), code: "import { DashboardShell } from './app/DashboardShell';" },
    { filename: at('lib/format.ts'), code: "import React from 'react';" },
  ],
  invalid: [
    { filename: at('features/recorder/RecorderDock.tsx'), code: "import type { Go } from '../dashboard/navigation';", errors: crossing },
    { filename: at('features/vault/detail/Summary.tsx'), code: "export { formatDraft } from '../../ask/format';", errors: crossing },
    { filename: at('features/ask/AskPanel.tsx'), code: "const m = import('../../app/sections');", errors: crossing },
    { filename: at('lib/navigation.ts'), code: "import { SECTIONS } from '../app/sections';", errors: crossing },
    { filename: at('components/Badge.tsx'), code: "import { x } from '../features/vault/x';", errors: crossing },
  ],
});
