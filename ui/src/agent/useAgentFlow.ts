// The agent flow held by the main page: arming from the agent hotkey, the transcript branch,
// the idle reset and the request to the chat-completion service.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { bridge, useBridgeEvent, type RecordingMode, type RecordingStatus } from '../bridge';
import { fetchProfiles, type AgentProfile } from '../account';
import type { AgentFlowState } from '../shared/PageContext';
import { errorText } from '../shared/pageRules';
import { agentErrorText, agentLabel, buildMessages, chooseProfile } from './agentRequest';
import { isConfigured, readAgentCredentials } from './credentials';

// What the agent hotkey is judged by.
export interface AgentPageView {
  status: RecordingStatus;
  recordingMode: RecordingMode;
  speechModelLoaded: boolean;
}

export interface AgentFlowDeps {
  // The page's state as it is at this moment, not as of the last render: a release that comes
  // in the same task as the "recording" status must see that status.
  view(): AgentPageView;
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

function ignore(): void {}

export function useAgentFlow(deps: AgentFlowDeps): AgentFlow {
  const [armed, setArmedState] = useState(false);
  const [processingLabel, setProcessingLabel] = useState<string | null>(null);
  const [profiles, setProfilesState] = useState<AgentProfile[]>([]);
  // Read synchronously by the event handlers, which may run before the next render.
  const armedRef = useRef(false);
  const armingRef = useRef(false);
  const profilesRef = useRef<AgentProfile[]>([]);
  // Counts the sign-outs: what was asked before one is not taken into the page after it.
  const signOuts = useRef(0);
  // The page's actions as of its latest render.
  const depsRef = useRef(deps);
  useLayoutEffect(() => {
    depsRef.current = deps;
  });

  const setArmed = useCallback((on: boolean) => {
    armedRef.current = on;
    setArmedState(on);
  }, []);

  const setProfiles = useCallback((list: AgentProfile[]) => {
    profilesRef.current = list;
    setProfilesState(list);
  }, []);

  const loadProfiles = useCallback(async () => {
    const asked = signOuts.current;
    const profiles = await fetchProfiles();
    if (asked === signOuts.current) setProfiles(profiles);
  }, [setProfiles]);

  const runAgentRequest = useCallback(async (text: string, given?: AgentProfile) => {
    const credentials = await readAgentCredentials();
    if (!isConfigured(credentials)) return;
    const { profile, userText } = chooseProfile(text, profilesRef.current, given);
    const label = agentLabel(profile);
    const asked = signOuts.current;
    setProcessingLabel(label);
    bridge.emitAgentThinking(label).catch(ignore);
    try {
      const answer = await bridge.callAgentApi(
        credentials.endpoint,
        credentials.apiKey,
        credentials.model,
        buildMessages(profile, userText),
      );
      if (typeof answer === 'string' && answer !== '') {
        await bridge.reinjectText(answer);
        await bridge.saveAgentResponse(answer);
        if (asked !== signOuts.current) return;
        depsRef.current.setLastResult(answer);
        await depsRef.current.reloadHistory();
      }
    } catch (error) {
      if (asked === signOuts.current) depsRef.current.setError(agentErrorText(error));
    } finally {
      setProcessingLabel(null);
      bridge.emitAgentThinking(null).catch(ignore);
    }
  }, []);

  // Arms agent mode natively, then starts an ordinary dictation; a failed start undoes both.
  const armAndStart = useCallback(async () => {
    armingRef.current = true;
    try {
      if (!isConfigured(await readAgentCredentials())) return;
      setArmed(true);
      try {
        await bridge.setAgentMode(true);
      } catch (error) {
        // Without agent mode the transcript would be typed as a dictation: start nothing, and
        // say why the hotkey did nothing.
        setArmed(false);
        depsRef.current.setError(errorText(error));
        return;
      }
      if (!(await depsRef.current.start())) {
        setArmed(false);
        bridge.setAgentMode(false).catch(ignore);
      }
    } finally {
      armingRef.current = false;
    }
  }, [setArmed]);

  useBridgeEvent('agent-hotkey-pressed', () => {
    const { status, recordingMode, speechModelLoaded } = depsRef.current.view();
    if (recordingMode === 'Toggle' && status === 'recording') {
      void depsRef.current.stop();
      return;
    }
    // One agent request at a time: a press while one is arming or armed starts nothing more.
    if (status !== 'idle' || !speechModelLoaded || armedRef.current || armingRef.current) return;
    void armAndStart();
  });

  useBridgeEvent('agent-hotkey-released', () => {
    const { status, recordingMode } = depsRef.current.view();
    if (recordingMode === 'Hold' && status === 'recording') void depsRef.current.stop();
  });

  const takeTranscript = useCallback(
    (text: string) => {
      if (!armedRef.current) return false;
      setArmed(false);
      void runAgentRequest(text);
      return true;
    },
    [runAgentRequest, setArmed],
  );

  const idle = useCallback(() => setArmed(false), [setArmed]);

  const reset = useCallback(() => {
    signOuts.current++;
    setArmed(false);
    setProcessingLabel(null);
    setProfiles([]);
  }, [setArmed, setProfiles]);

  const state = useMemo(() => ({ armed, agentMode: armed, processingLabel, profiles }), [armed, processingLabel, profiles]);
  return {
    state,
    loadProfiles,
    takeTranscript,
    idle,
    runAgentRequest,
    reset,
  };
}
