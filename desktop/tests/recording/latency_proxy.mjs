// A pass-through HTTP proxy in front of the stand-in service that holds chosen requests back for a while, as a
// distant service would, so that the short phases they fall in stay on screen long enough to be photographed.
import http from 'node:http';

/**
 * Starts the proxy on a free loopback port and answers its origin and a close function. `slowRoutes` is a list
 * of [method, path pattern]; matching requests are forwarded after `delayMs`, everything else at once.
 */
export async function startLatencyProxy(target, slowRoutes, delayMs) {
  const upstream = new URL(target);
  const server = http.createServer((req, res) => {
    const pathOnly = (req.url ?? '/').split('?')[0];
    const slow = slowRoutes.some(([method, pattern]) => req.method === method && pattern.test(pathOnly));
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
    if (slow) setTimeout(forward, delayMs);
    else forward();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
