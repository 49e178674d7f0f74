// The main page: which screen is drawn, the page's state, the native events and the hotkeys.
import { useCallback, useMemo, useState } from 'react';

import { bridge, useBridgeEvent, type DeepLinkAuth, type RecordingStatus, type WhisperModel } from '../bridge';
import { auth, type AgentProfile, type Totals, type UserRecord } from '../account';
import { deepLinkSignIn, signOutAccount, startAppSession } from '../account/session';
import { useAgentFlow } from '../agent/useAgentFlow';
import { AuthScreen } from '../auth/AuthScreen';
import { HelpFooter } from '../auth/HelpFooter';
import { runSetupAction } from '../setup/setupAction';
import { SetupScreen } from '../setup/SetupScreen';
import { initialPageState } from '../shared/initialPageState';
import { createLiveStore } from '../shared/liveStore';
import { PageContext, type PageActions, type PageContextValue, type Tab } from '../shared/PageContext';
import { errorText, hotkeyAction, PAGE_DEFAULT_SETTINGS, signInNotRememberedText, smoothLevel, type HotkeyEvent } from '../shared/pageRules';
import { Spinner } from '../shared/Spinner';
import { UpdateDialog } from '../update/UpdateDialog';
import { ErrorBanner } from './ErrorBanner';
import { Header } from './Header';
import { createMainRuns } from './mainRuns';
import { TabBar } from './TabBar';
import { TabContent } from './TabContent';
import { useMainStart } from './useMainStart';
import { usePageStart } from './usePageStart';
import { usePageStore } from './usePageStore';
import { useRecordingTimer } from './useRecordingTimer';
import { useUsageReport } from './useUsageReport';
import { useYearTotals } from './useYearTotals';

// The page's width is read once, when the script loads.
const NARROW_AT_LOAD = typeof window !== 'undefined' && window.innerWidth < 520;

export function App({ narrow = NARROW_AT_LOAD }: { narrow?: boolean } = {}) {
  const [state, update, current] = usePageStore(initialPageState);
  const [live] = useState(() => createLiveStore());
  const [runs] = useState(createMainRuns);

  const setError = useCallback((text: string | null) => update({ error: text }), [update]);
  const setLastResult = useCallback((text: string) => update({ lastResult: text }), [update]);
  const reloadHistory = useCallback(async () => {
    const asked = runs.asked();
    try {
      const history = await bridge.getHistory();
      if (asked()) update({ history });
    } catch (error) {
      console.error('get_history failed:', error);
    }
  }, [runs, update]);

  const start = useCallback(async () => {
    update({ error: null });
    try {
      await bridge.startRecording();
      return true;
    } catch (error) {
      update({ error: errorText(error) });
      return false;
    }
  }, [update]);
  const stop = useCallback(async () => {
    try {
      await bridge.stopRecording();
    } catch (error) {
      update({ error: errorText(error), status: 'idle' });
      live.set({ level: 0 });
    }
  }, [update, live]);

  const totals = useYearTotals(
    runs,
    useCallback(() => current().totals, [current]),
    useCallback((totals: Totals) => update({ totals }), [update]),
  );
  const usage = useUsageReport(
    useCallback(() => current().settings, [current]),
    totals.stale,
  );
  const agentView = useCallback(() => {
    const s = current();
    return { status: s.status, recordingMode: s.settings.recording_mode, speechModelLoaded: s.speechModelLoaded };
  }, [current]);
  const agent = useAgentFlow({ view: agentView, start, stop, setError, setLastResult, reloadHistory });

  const enterMain = useCallback(
    (user: UserRecord) => {
      // A sign-in the secret store could not keep is gone at the next start: say so now.
      const notKept = auth.tokenNotKept();
      update(notKept === null ? { user, view: 'main' } : { user, view: 'main', error: signInNotRememberedText(notKept) });
      startAppSession();
    },
    [update],
  );

  usePageStart(update, enterMain);
  useMainStart(state.view, { runs, current, update, reloadHistory, refreshTotals: totals.refresh, loadProfiles: agent.loadProfiles });
  useRecordingTimer(state.status === 'recording', live);

  useBridgeEvent('status-changed', (value: RecordingStatus) => {
    if (value === 'processing' && current().status !== 'processing') bridge.playSound('stop').catch(() => undefined);
    update({ status: value });
    if (value !== 'recording') live.set({ level: 0 });
    if (value === 'idle') agent.idle();
  });
  useBridgeEvent('audio-level', (value) => live.set((values) => ({ level: smoothLevel(values.level, value) })));
  useBridgeEvent('transcript-ready', (text) => {
    usage.transcript(text);
    if (agent.takeTranscript(text)) return;
    update({ lastResult: text });
    void reloadHistory();
  });
  useBridgeEvent('transcript-stats', (stats) => {
    update({ lastStats: stats });
    usage.stats(stats);
  });

  const onHotkey = (event: HotkeyEvent) => {
    const s = current();
    const action = hotkeyAction(event, s.settings.recording_mode, s.status, s.speechModelLoaded);
    if (action === 'start') void start();
    else if (action === 'stop') void stop();
  };
  useBridgeEvent('hotkey-pressed', () => onHotkey('pressed'));
  useBridgeEvent('hotkey-released', () => onHotkey('released'));
  useBridgeEvent('download-progress', (percent) => update({ downloadProgress: percent }));
  useBridgeEvent('llm-download-progress', (percent) => update({ llmDownloadProgress: percent }));
  useBridgeEvent('deep-link-login', (record: DeepLinkAuth) => {
    void deepLinkSignIn(record).then((user) => {
      if (user) enterMain(user);
    });
  });

  const { refresh: refreshTotals, stale: totalsStale } = totals;
  const { reset: resetAgent, runAgentRequest } = agent;
  const actions = useMemo<PageActions>(
    () => ({
      setError,
      selectTab(tab: Tab) {
        update({ tab });
        if (tab === 'main') void refreshTotals();
      },
      reloadHistory,
      setSettings: (settings) => update({ settings }),
      setSpeechModelLoaded: (speechModelLoaded) => update({ speechModelLoaded }),
      setUser: (user) => update({ user }),
      setLastResult,
      closeResult: () => update({ lastResult: '', lastStats: null }),
      start,
      stop,
      runSetup: (model: WhisperModel) =>
        runSetupAction(model, {
          settings: current().settings,
          modelUrls: current().modelUrls,
          setSettings: (settings) => update({ settings }),
          setDownloadProgress: (downloadProgress) => update({ downloadProgress }),
          setSpeechModelLoaded: (speechModelLoaded) => update({ speechModelLoaded }),
          setSetupFlag: (setupFlag) => update({ setupFlag }),
          setError,
        }),
      runAgentRequest: (text: string, profile?: AgentProfile) => runAgentRequest(text, profile),
      async signOut() {
        await signOutAccount();
        resetAgent();
        runs.begin();
        totalsStale();
        // The next account must not see this one's year, lists or settings.
        update({
          view: 'login',
          user: null,
          history: [],
          speechModelLoaded: false,
          llmLoaded: false,
          llmDownloaded: false,
          tab: 'main',
          lastResult: '',
          lastStats: null,
          settings: PAGE_DEFAULT_SETTINGS,
          totals: null,
        });
      },
    }),
    [setError, update, refreshTotals, reloadHistory, setLastResult, start, stop, current, runAgentRequest, resetAgent, runs, totalsStale],
  );
  const page = useMemo<PageContextValue>(
    () => ({ ...state, agent: agent.state, narrow, live, ...actions }),
    [state, agent.state, narrow, live, actions],
  );
  const dismissNotice = useCallback(() => update({ noticeDismissed: true }), [update]);

  return <PageContext.Provider value={page}>{screen(page, enterMain, dismissNotice)}</PageContext.Provider>;
}

function screen(page: PageContextValue, enterMain: (user: UserRecord) => void, dismissNotice: () => void) {
  const notice = page.updateInfo && !page.noticeDismissed ? page.updateInfo : null;
  if (notice?.update_type === 'force') return <UpdateDialog info={notice} />;
  if (page.view === 'checking') {
    return (
      <div className="page-checking">
        <div className="page-checking-center">
          <img src="/logo.svg" alt="Voxalune" height={24} />
          <Spinner size={44} />
        </div>
        <HelpFooter />
      </div>
    );
  }
  if (page.view === 'login') return <AuthScreen onSignedIn={enterMain} />;
  if (page.setupFlag) return <SetupScreen />;
  return (
    <div className="page-main">
      <Header />
      <ErrorBanner />
      <main className="page-content">
        <TabContent tab={page.tab} />
      </main>
      {notice && <UpdateDialog info={notice} onDismiss={dismissNotice} />}
      <TabBar />
    </div>
  );
}
