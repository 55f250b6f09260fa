import { describe, it } from 'node:test';
import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import layers from './layers.js';

RuleTester.describe = describe;
RuleTester.it = it;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser, ecmaVersion: 2022, sourceType: 'module' } });
const at = (file) => `/repo/service/src/${file}`;

tester.run('no-crossing-imports', layers.rules['no-crossing-imports'], {
  valid: [
    { filename: at('routes/meetings.ts'), code: "import { ownMeeting } from '../meetings.js';" },
    { filename: at('routes/meetings.ts'), code: "import type { MeetingRow } from '../stores/meetingStore.js';" },
    { filename: at('server.ts'), code: "import { addMeetingRoutes } from './routes/meetings.js';" },
    { filename: at('tests/tools.test.ts'), code: "import { sharedPage } from '../routes/sharing.js';" },
    { filename: at('stores/meetingStore.ts'), code: "import { searchText } from '../meetingModel.js';" },
  ],
  invalid: [
    { filename: at('routes/processing.ts'), code: "import { addNotification } from './inbox.js';", errors: [{ messageId: 'crossing' }] },
    { filename: at('seed.ts'), code: "export { addNotification } from './routes/inbox.js';", errors: [{ messageId: 'crossing' }] },
    { filename: at('stores/askStore.ts'), code: "const r = import('../routes/ask.js');", errors: [{ messageId: 'crossing' }] },
    { filename: at('stores/meetingStore.ts'), code: "import { HttpError } from '../http.js';", errors: [{ messageId: 'httpInStore' }] },
  ],
});

tester.run('sql-in-stores', layers.rules['sql-in-stores'], {
  valid: [
    { filename: at('stores/deviceStore.ts'), code: "this.db.prepare('SELECT 1').get();" },
    { filename: at('db.ts'), code: "db.pragma('user_version');" },
    { filename: at('routes/meetings.ts'), code: 'const m = /x/.exec(text);' },
  ],
  invalid: [
    { filename: at('routes/meetings.ts'), code: "app.db.prepare('SELECT 1').get();", errors: [{ messageId: 'sql' }] },
    { filename: at('processing.ts'), code: 'app.db.transaction(() => {})();', errors: [{ messageId: 'sql' }] },
  ],
});
