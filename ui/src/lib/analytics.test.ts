import { afterEach, describe, expect, it, vi } from 'vitest';

const client = { init: vi.fn(), register: vi.fn(), identify: vi.fn(), reset: vi.fn() };

afterEach(() => {
  vi.doUnmock('./config');
  vi.doUnmock('posthog-js/dist/module.slim.no-external.js');
  Object.values(client).forEach((f) => f.mockReset());
});

async function load(key: string) {
  vi.resetModules();
  vi.doMock('./config', () => ({ ANALYTICS_KEY: key, ANALYTICS_HOST: 'https://ingest.example.com' }));
  vi.doMock('posthog-js/dist/module.slim.no-external.js', () => ({ default: client }));
  return import('./analytics');
}

describe('analytics', () => {
  it('stays off without a project key', async () => {
    const analytics = await load('');
    await analytics.initAnalytics();
    analytics.identifyUser('a@b.co');
    expect(client.init).not.toHaveBeenCalled();
    expect(client.identify).not.toHaveBeenCalled();
  });

  it('starts once with identified-only profiles and no automatic click capture, and tags every event', async () => {
    const analytics = await load('phc_test');
    await analytics.initAnalytics();
    await analytics.initAnalytics();
    expect(client.init).toHaveBeenCalledOnce();
    expect(client.init).toHaveBeenCalledWith(
      'phc_test',
      expect.objectContaining({ api_host: 'https://ingest.example.com', person_profiles: 'identified_only', autocapture: false, capture_pageview: true }),
    );
    expect(client.register).toHaveBeenCalledWith({ app_surface: 'desktop' });
    analytics.identifyUser('');
    analytics.identifyUser('a@b.co');
    expect(client.identify.mock.calls).toEqual([['a@b.co', { email: 'a@b.co' }]]);
    analytics.resetAnalytics();
    expect(client.reset).toHaveBeenCalledOnce();
  });
});
