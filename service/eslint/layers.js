// Layers of the stand-in, checked on the resolved target of every relative import:
//   routes/X   one area's HTTP edge: checks input, calls stores and shared modules; never another route
//   stores/    one area's SQL each: the schema's rows in, plain objects out; no route, no HTTP
//   the rest   shared work (model, processing, storage, pages): never a route
// server.ts alone wires the routes, and tests may import anything. SQL (calls of `prepare`, `exec`,
// `pragma` or `transaction` on a database) lives in stores/ and in the schema's own db.ts and migrations.ts.
import path from 'node:path';

const SRC = `${path.sep}src${path.sep}`;

/** "routes/<name>", "stores", "tests", "server", "schema", "shared", or null outside src/. */
function layerOf(file) {
  const at = file.lastIndexOf(SRC);
  if (at < 0) return null;
  const parts = file.slice(at + SRC.length).split(path.sep);
  if (parts[0] === 'routes' && parts.length > 1) return `routes/${parts[1].replace(/\.[jt]s$/, '')}`;
  if (parts[0] === 'stores' || parts[0] === 'tests') return parts[0];
  if (parts.length === 1 && /^server\.[jt]s$/.test(parts[0])) return 'server';
  if (parts.length === 1 && /^(db|migrations)\.[jt]s$/.test(parts[0])) return 'schema';
  return 'shared';
}

function allowed(from, to) {
  if (from === 'tests' || from === 'server' || to === null || from === to) return true;
  return !to.startsWith('routes/');
}

const HTTP_MODULE = /(^|\/)http(\.js)?$/;

const noCrossingImports = {
  meta: {
    type: 'problem',
    docs: { description: 'Keep routes apart and the stores below them.' },
    messages: {
      crossing: '{{from}} may not import from {{to}}: move what both need into a store or a shared module.',
      httpInStore: 'stores hold SQL only: answer with values and let the route choose the status.',
    },
    schema: [],
  },
  create(context) {
    const from = layerOf(context.filename);
    if (!from) return {};
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const target = path.resolve(path.dirname(context.filename), source);
      if (from === 'stores' && HTTP_MODULE.test(source)) {
        context.report({ node: node.source, messageId: 'httpInStore' });
        return;
      }
      const to = layerOf(target);
      if (!allowed(from, to)) context.report({ node: node.source, messageId: 'crossing', data: { from, to } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
  },
};

const SQL_METHODS = new Set(['prepare', 'exec', 'pragma', 'transaction']);

/** `db.prepare(…)`, `this.db.exec(…)`, `app.db.transaction(…)` and the like. */
function isDatabaseCall(callee) {
  if (callee.type !== 'MemberExpression' || callee.property.type !== 'Identifier' || !SQL_METHODS.has(callee.property.name)) return false;
  const object = callee.object;
  if (object.type === 'Identifier') return object.name === 'db';
  return object.type === 'MemberExpression' && object.property.type === 'Identifier' && object.property.name === 'db';
}

const sqlInStores = {
  meta: {
    type: 'problem',
    docs: { description: 'Keep SQL in the stores.' },
    messages: { sql: 'SQL belongs in a store (src/stores/): add a method there and call it.' },
    schema: [],
  },
  create(context) {
    const from = layerOf(context.filename);
    if (!from || from === 'stores' || from === 'schema' || from === 'tests') return {};
    return {
      CallExpression(node) {
        if (isDatabaseCall(node.callee)) context.report({ node, messageId: 'sql' });
      },
    };
  },
};

export default { rules: { 'no-crossing-imports': noCrossingImports, 'sql-in-stores': sqlInStores } };
