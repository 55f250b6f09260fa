import { readActivity, type ActivityReport } from '../../lib/activity';
import { api } from '../../lib/serviceClient';

export const loadActivity = async (signal: AbortSignal): Promise<ActivityReport> => readActivity(await api.get('/api/analytics', { signal }));
