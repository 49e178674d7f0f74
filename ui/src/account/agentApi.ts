// The agent profiles and the agent settings kept by the account service.
import { request } from './request';
import type { AgentProfile, AgentSettings } from './types';

const profilePath = (id: number | string) => `/agent/profiles/${encodeURIComponent(String(id))}`;

export const agentApi = {
  listProfiles: () => request<{ profiles?: AgentProfile[] }>('GET', '/agent/profiles'),
  createProfile: (name: string, instruction: string, sortOrder: number) =>
    request<AgentProfile>('POST', '/agent/profiles', { name, instruction, sort_order: sortOrder }),
  updateProfile: (id: number | string, changes: { name?: string; instruction?: string }) =>
    request<AgentProfile>('PUT', profilePath(id), changes),
  deleteProfile: (id: number | string) => request('DELETE', profilePath(id)),
  getSettings: () => request<AgentSettings>('GET', '/agent/settings'),
  updateSettings: (hotkey: string | null) => request<AgentSettings>('PUT', '/agent/settings', { hotkey }),
};

// The account service's profile list; empty when the read fails.
export async function fetchProfiles(): Promise<AgentProfile[]> {
  try {
    const reply = await agentApi.listProfiles();
    const profiles = reply.success ? reply.data?.profiles : undefined;
    return Array.isArray(profiles) ? profiles : [];
  } catch {
    return [];
  }
}
