import { IntegrationList, NotionPages, read, type Integration, type NotionPage } from '@lumra/contracts';
import { api, apiPath } from '../../lib/serviceClient';

export type { Integration, NotionPage };

export async function loadIntegrations(signal: AbortSignal): Promise<Integration[]> {
  return read(IntegrationList, await api.get('/api/integrations', { signal }))?.integrations ?? [];
}

/** A label left blank is left out. */
const withLabel = (fields: Record<string, string>, label: string) => (label.trim() ? { ...fields, label: label.trim() } : fields);

export const addWebhook = (provider: string, webhookUrl: string, label: string) =>
  api.post('/api/integrations', withLabel({ provider, webhookUrl: webhookUrl.trim() }, label));

export const addTelegram = (botToken: string, chatId: string, label: string) =>
  api.post('/api/integrations', withLabel({ provider: 'telegram', botToken: botToken.trim(), chatId: chatId.trim() }, label));

export const testIntegration = (id: string) => api.post(apiPath`/api/integrations/${id}/test`);
export const updateIntegration = (id: string, fields: Partial<Pick<Integration, 'enabled' | 'notionParentId' | 'zohoModule' | 'zohoParentId'>>) =>
  api.patch(apiPath`/api/integrations/${id}`, fields);
export const removeIntegration = (id: string) => api.del(apiPath`/api/integrations/${id}`);

export async function loadNotionPages(id: string, signal: AbortSignal): Promise<NotionPage[]> {
  return read(NotionPages, await api.get(apiPath`/api/integrations/${id}/notion-pages`, { signal }))?.pages ?? [];
}
