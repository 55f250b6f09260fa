// Import boundaries of the interface, checked on the resolved target of every relative import:
//   app/        the shell: may import anything below it
//   features/X  one screen family: lib/, components/ and its own folder, never another feature or app/
//   components/ shared pieces: lib/ and components/ only
//   lib/        services, hooks, formatters: lib/ only
import path from 'node:path';

const SRC = `${path.sep}src${path.sep}`;

/** "app", "lib", "components", "features/<name>", or null outside src/ (or for main.tsx, tests' helpers). */
function layerOf(file) {
  const at = file.lastIndexOf(SRC);
  if (at < 0) return null;
  const parts = file.slice(at + SRC.length).split(path.sep);
  if (parts.length < 2) return null;
  if (parts[0] === 'features') return parts.length > 2 ? `features/${parts[1]}` : null;
  return ['app', 'lib', 'components'].includes(parts[0]) ? parts[0] : null;
}

const ALLOWED = {
  app: () => true,
  lib: (to) => to === 'lib',
  components: (to) => to === 'lib' || to === 'components',
};

function allowed(from, to) {
  if (to === null || from === to) return true;
  if (from.startsWith('features/')) return to === 'lib' || to === 'components';
  return ALLOWED[from](to);
}

const noCrossingImports = {
  meta: {
    type: 'problem',
    docs: { description: 'Keep features apart and the shared layers below them.' },
    messages: {
      crossing: '{{from}} may not import from {{to}}: share it through lib/ or components/, or pass it down from app/.',
    },
    schema: [],
  },
  create(context) {
    const from = layerOf(context.filename);
    if (!from) return {};
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const to = layerOf(path.resolve(path.dirname(context.filename), source));
      if (!allowed(from, to)) context.report({ node: node.source, messageId: 'crossing', data: { from, to } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
  },
};

export default { rules: { 'no-crossing-imports': noCrossingImports } };
