import { describe, expect, it } from 'vitest';
import { connectionMessage, providerLook } from './providers';

describe('connectionMessage', () => {
  it.each([
    ['connected=notion', 'success', 'Notion connected.'],
    ['connected=acme', 'success', 'acme connected.'],
    ['error=not_configured&provider=zoho', 'error', "Zoho CRM isn't set up yet — its OAuth credentials are missing on the server."],
    ['error=not_configured', 'error', "That app isn't set up yet — its OAuth credentials are missing on the server."],
    ['error=denied&provider=notion', 'error', "Couldn't connect that app. Please try again."],
  ])('%s', (query, tone, text) => {
    expect(connectionMessage(new URLSearchParams(query))).toEqual({ tone, text });
  });

  it('says nothing without a connection in the query', () => {
    expect(connectionMessage(new URLSearchParams('tab=integrations'))).toBeNull();
  });
});

describe('providerLook', () => {
  it.each([
    ['telegram', 'Telegram', undefined, 'send'],
    ['google-calendar', 'Google Calendar', '/logos/google-calendar.svg', undefined],
    ['toString', 'toString', undefined, 'globe'],
  ])('%s', (provider, name, logo, icon) => {
    const look = providerLook(provider);
    expect([look.name, look.logo, look.icon]).toEqual([name, logo, icon]);
  });
});
