// A pass-through HTTP proxy in front of the stand-in service that holds chosen requests back for a while, as a
// distant service would, so that the short phases they fall in stay on screen long enough to be photographed;
// and that can answer chosen requests with a failure, as a service having trouble would.
import http from 'node:http';

const matches = (routes, req, pathOnly) =>
  routes.some(([method, pattern]) => req.method === method && pattern.test(pathOnly));

/**
 * Starts the proxy on a free loopback port and answers its origin, `fail` and `recover`, and a close function.
 * `slowRoutes` is a list of [method, path pattern]; matching requests are forwarded after `delayMs`, everything
 * else at once. After `fail(routes, status, error)`, matching requests get that status and `{error}` without
 * reaching the service, until `recover()`.
 */
export async function startLatencyProxy(target, slowRoutes = [], delayMs = 0) {
  const upstream = new URL(target);
  let failing = null;
  const server = http.createServer((req, res) => {
    const pathOnly = (req.url ?? '/').split('?')[0];
    if (failing && matches(failing.routes, req, pathOnly)) {
      req.resume();
      res.writeHead(failing.status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': req.headers.origin ?? '*',
        'Access-Control-Allow-Credentials': 'true' });
      res.end(JSON.stringify({ error: failing.error }));
      return;
    }
    const forward = () => {
      const out = http.request(
        { host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers: req.headers },
        (reply) => {
          res.writeHead(reply.statusCode ?? 502, reply.headers);
          reply.pipe(res);
        },
      );
      out.on('error', (error) => {
        if (!res.headersSent) res.writeHead(502, { 'Content-Type': 'text/plain' });
        res.end(String(error));
      });
      req.pipe(out);
    };
    if (matches(slowRoutes, req, pathOnly)) setTimeout(forward, delayMs);
    else forward();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    fail: (routes, status, error) => {
      failing = { routes, status, error };
    },
    recover: () => {
      failing = null;
    },
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
