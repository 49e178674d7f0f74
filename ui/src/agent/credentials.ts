// The chat-completion service's credentials: endpoint and model in page storage, the API key
// only in the desktop's secret store. Read afresh at every use; never logged.
import { deleteSecret, readSecret, writeSecret } from '../account';

export const ENDPOINT_KEY = 'vl:agent:endpoint';
export const MODEL_KEY = 'vl:agent:model';
const API_KEY_SECRET = 'vl:agent:key';

export interface AgentCredentials {
  endpoint: string;
  apiKey: string;
  model: string;
}

export function isConfigured(credentials: AgentCredentials): boolean {
  return credentials.endpoint.trim() !== '' && credentials.apiKey.trim() !== '' && credentials.model.trim() !== '';
}

export async function readAgentCredentials(): Promise<AgentCredentials> {
  const apiKey = (await readSecret(API_KEY_SECRET)) ?? '';
  return {
    endpoint: (localStorage.getItem(ENDPOINT_KEY) ?? '').trim(),
    apiKey: apiKey.trim(),
    model: (localStorage.getItem(MODEL_KEY) ?? '').trim(),
  };
}

export async function saveAgentCredentials(credentials: AgentCredentials): Promise<void> {
  localStorage.setItem(ENDPOINT_KEY, credentials.endpoint.trim());
  localStorage.setItem(MODEL_KEY, credentials.model.trim());
  const apiKey = credentials.apiKey.trim();
  // The store keeps no empty secrets: an emptied key is removed.
  await (apiKey === '' ? deleteSecret(API_KEY_SECRET) : writeSecret(API_KEY_SECRET, apiKey));
}
