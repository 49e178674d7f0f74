// The pure rules of an agent request: which profile a spoken request picks, the text sent to the
// service, the label shown meanwhile and the chat messages.
import type { ChatMessage } from '../bridge';
import type { AgentProfile } from '../account';

// How many leading words of a request may hold a profile's name.
export const TRIGGER_WORDS = 7;

// The label while the service answers and no profile was chosen.
export const NO_PROFILE_LABEL = 'Agent';

// The first words of the request, single-spaced and in lower case.
export function triggerWindow(text: string): string {
  const words = text.trim().split(/\s+/).filter((word) => word !== '');
  return words.slice(0, TRIGGER_WORDS).join(' ').toLowerCase();
}

// A profile the service keeps as the user's default.
export function isDefaultProfile(profile: AgentProfile): boolean {
  return profile.name === 'Default AI Agent' || profile.name.toLowerCase() === 'default';
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The request without the profile's name at its very start (letter case aside) and the white
// space after it; a name that does not stand at the start leaves the text whole.
export function withoutLeadingName(text: string, name: string): string {
  const trimmed = text.trim();
  return trimmed.replace(new RegExp(`^${escapeRegExp(name)}\\s*`, 'iu'), '').trim();
}

export interface AgentChoice {
  profile: AgentProfile | null;
  userText: string;
}

// The profile a request uses and the text sent with it. A given profile (chosen by the user)
// takes the whole text; otherwise the first profile in list order whose name occurs in the
// trigger window, else the default profile.
export function chooseProfile(text: string, profiles: readonly AgentProfile[], given?: AgentProfile): AgentChoice {
  const trimmed = text.trim();
  if (given) return { profile: given, userText: trimmed };
  const window = triggerWindow(trimmed);
  const matched = profiles.find((profile) => window.includes(profile.name.toLowerCase()));
  if (matched) return { profile: matched, userText: withoutLeadingName(trimmed, matched.name) };
  return { profile: profiles.find(isDefaultProfile) ?? null, userText: trimmed };
}

export function agentLabel(profile: AgentProfile | null): string {
  return profile ? profile.name : NO_PROFILE_LABEL;
}

// The system message only for a non-empty instruction, then the user text as one text part.
export function buildMessages(profile: AgentProfile | null, userText: string): ChatMessage[] {
  const messages: ChatMessage[] = [];
  if (profile && profile.instruction !== '') messages.push({ role: 'system', content: profile.instruction });
  messages.push({ role: 'user', content: [{ type: 'text', text: userText }] });
  return messages;
}

// The banner text for a failed call or delivery: the native error text after the prefix.
export function agentErrorText(error: unknown): string {
  return `Agent error: ${error instanceof Error ? error.message : String(error)}`;
}
