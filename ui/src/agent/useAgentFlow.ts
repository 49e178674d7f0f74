// The agent flow held by the main page: arming from the agent hotkey, the transcript branch,
// the idle reset and the request to the chat-completion service.
// (Scaffolding: the interface App uses; the flow itself lands with the agent work.)
import { useState } from 'react';

import type { RecordingMode, RecordingStatus, Settings } from '../bridge';
import type { AgentProfile } from '../account';
import type { AgentFlowState } from '../main/PageContext';

export interface AgentFlowDeps {
  status: RecordingStatus;
  settings: Settings;
  recordingMode: RecordingMode;
  speechModelLoaded: boolean;
  start(): Promise<boolean>;
  stop(): Promise<void>;
  setError(text: string | null): void;
  setLastResult(text: string): void;
  reloadHistory(): Promise<void>;
}

export interface AgentFlow {
  state: AgentFlowState;
  // listProfiles into the profile cache (empty on failure); run at the start of the main view.
  loadProfiles(): Promise<void>;
  // transcript-ready: when armed, the flow takes the text (and answers true).
  takeTranscript(text: string): boolean;
  // status-changed "idle".
  idle(): void;
  runAgentRequest(text: string, profile?: AgentProfile): Promise<void>;
  // Sign-out.
  reset(): void;
}

export function useAgentFlow(deps: AgentFlowDeps): AgentFlow {
  void deps;
  const [state] = useState<AgentFlowState>({ armed: false, agentMode: false, processingLabel: null, profiles: [] });
  return {
    state,
    loadProfiles: async () => undefined,
    takeTranscript: () => false,
    idle: () => undefined,
    runAgentRequest: async () => undefined,
    reset: () => undefined,
  };
}
