// The stand-in service as the window scripts use it: its routes (with a session token when given) and its
// test hooks, which plant meetings and read the codes it would have mailed.

export function standIn(serviceUrl) {
  async function call(method, route, body, token) {
    const response = await fetch(`${serviceUrl}${route}`, {
      method,
      headers: {
        ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${route}: ${response.status} ${await response.text()}`);
    return response.json();
  }

  /** A verified account made through the service's own sign-up; answers its session token. */
  async function createAccount(email, password) {
    await call('POST', '/api/auth/signup', { email, password });
    const { code } = await call('GET', `/__test/mail?email=${encodeURIComponent(email)}&purpose=verify`);
    const { token } = await call('POST', '/api/auth/verify', { email, code });
    return token;
  }

  return { call, createAccount };
}
