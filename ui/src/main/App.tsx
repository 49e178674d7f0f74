// The main page: which screen is drawn, the page's state, the native events and the hotkeys.
import { useCallback, useEffect, useRef } from 'react';

import { bridge, useBridgeEvent, type DeepLinkAuth, type RecordingStatus, type WhisperModel } from '../bridge';
import {
  auth,
  buildUsageRecord,
  checkVersion,
  getConfig,
  getModelUrls,
  getStats,
  logUsage,
  type AgentProfile,
  type UserRecord,
} from '../account';
import { checkSession, deepLinkSignIn, endAppSessionOnUnload, signOutAccount, startAppSession } from '../account/session';
import { useAgentFlow } from '../agent/useAgentFlow';
import { AuthScreen } from '../auth/AuthScreen';
import { HelpFooter } from '../auth/HelpFooter';
import { runSetupAction } from '../setup/setupAction';
import { SetupScreen } from '../setup/SetupScreen';
import { Spinner } from '../shared/Spinner';
import { UpdateDialog } from '../update/UpdateDialog';
import { ErrorBanner } from './ErrorBanner';
import { Header } from './Header';
import { initialPageState } from './initialPageState';
import { PageContext, type PageActions, type PageContextValue, type Tab } from './PageContext';
import {
  errorText,
  hotkeyAction,
  mergeServerConfig,
  PAGE_DEFAULT_SETTINGS,
  signInNotRememberedText,
  smoothLevel,
  totalsStale,
  type HotkeyEvent,
} from './pageRules';
import { TabBar } from './TabBar';
import { TabContent } from './TabContent';
import { usePageStore } from './usePageStore';

// The page's width is read once, when the script loads.
const NARROW_AT_LOAD = typeof window !== 'undefined' && window.innerWidth < 520;

export function App({ narrow = NARROW_AT_LOAD }: { narrow?: boolean } = {}) {
  const [state, update, current] = usePageStore(initialPageState);
  // Kept outside rendering: the text of the latest transcript and when the totals were read.
  const lastTranscript = useRef('');
  const totalsFetchedAt = useRef(0);
  // Each start of the main view, and each sign-out, gets a number; answers to reads asked under
  // an earlier one are dropped, so a late reply cannot bring back a signed-out account's state.
  const mainGeneration = useRef(0);
  // The number under which the year's totals are being read, or null when no read is under way.
  const totalsReading = useRef<number | null>(null);

  const setError = useCallback((text: string | null) => update({ error: text }), [update]);

  const reloadHistory = useCallback(async () => {
    const asked = mainGeneration.current;
    try {
      const history = await bridge.getHistory();
      if (asked === mainGeneration.current) update({ history });
    } catch (error) {
      console.error('get_history failed:', error);
    }
  }, [update]);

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
      update({ error: errorText(error), status: 'idle', level: 0 });
    }
  }, [update]);

  const refreshTotals = useCallback(async () => {
    const asked = mainGeneration.current;
    if (totalsReading.current === asked || !totalsStale(current().totals !== null, totalsFetchedAt.current, Date.now())) return;
    totalsReading.current = asked;
    try {
      const reply = await getStats('year');
      if (asked === mainGeneration.current && reply.success && reply.data?.totals) {
        const { words, processing_ms, entries } = reply.data.totals;
        update({ totals: { words, processing_ms, entries } });
        totalsFetchedAt.current = Date.now();
      }
    } catch {
      // the chip waits for the next refresh
    } finally {
      if (totalsReading.current === asked) totalsReading.current = null;
    }
  }, [current, update]);

  const setLastResult = useCallback((text: string) => update({ lastResult: text }), [update]);

  const agentView = useCallback(() => {
    const s = current();
    return { status: s.status, recordingMode: s.settings.recording_mode, speechModelLoaded: s.speechModelLoaded };
  }, [current]);
  const agent = useAgentFlow({
    view: agentView,
    start,
    stop,
    setError,
    setLastResult,
    reloadHistory,
  });
  const agentRef = useRef(agent);
  agentRef.current = agent;

  const enterMain = useCallback(
    (user: UserRecord) => {
      // A sign-in the secret store could not keep is gone at the next start: say so now.
      const notKept = auth.tokenNotKept();
      update(notKept === null ? { user, view: 'main' } : { user, view: 'main', error: signInNotRememberedText(notKept) });
      startAppSession();
    },
    [update],
  );

  // The page's start: update notice and model addresses at once, then the session check.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    checkVersion()
      .then((reply) => {
        if (reply.success && reply.data && reply.data.update_type !== 'none') update({ updateInfo: reply.data });
      })
      .catch(() => undefined);
    getModelUrls()
      .then((reply) => {
        if (reply.success && reply.data) update({ modelUrls: reply.data });
      })
      .catch(() => undefined);
    void checkSession().then((user) => (user ? enterMain(user) : update({ view: 'login' })));
  }, [enterMain, update]);

  useEffect(() => {
    window.addEventListener('pagehide', endAppSessionOnUnload);
    window.addEventListener('beforeunload', endAppSessionOnUnload);
    return () => {
      window.removeEventListener('pagehide', endAppSessionOnUnload);
      window.removeEventListener('beforeunload', endAppSessionOnUnload);
    };
  }, []);

  // The start of the main view, each time the view becomes "main".
  useEffect(() => {
    if (state.view !== 'main') return;
    const generation = ++mainGeneration.current;
    const live = () => generation === mainGeneration.current && current().view === 'main';
    void (async () => {
      const local = await bridge.getSettings().catch(() => PAGE_DEFAULT_SETTINGS);
      if (!live()) return;
      update({ settings: local });

      getConfig()
        .then((reply) => {
          if (!live() || !reply.success || !reply.data) return;
          const merged = mergeServerConfig(local, reply.data);
          update({ settings: merged });
          bridge.saveSettings(merged).catch(() => undefined);
          if (merged.hotkey !== local.hotkey) bridge.updateHotkey(merged.hotkey, local.hotkey).catch(() => undefined);
        })
        .catch(() => undefined);

      bridge.isLlmModelDownloaded().then(
        (downloaded) => live() && update({ llmDownloaded: downloaded }),
        () => undefined,
      );
      void reloadHistory();
      void refreshTotals();
      void agentRef.current.loadProfiles();
      bridge.isLlmLoaded().then(
        (loaded) => live() && update({ llmLoaded: loaded }),
        () => undefined,
      );

      try {
        const loaded = await bridge.isModelLoaded();
        if (!live()) return;
        update({ speechModelLoaded: loaded });
        if (loaded) return;
        try {
          await bridge.loadModel();
          if (live()) update({ speechModelLoaded: true });
        } catch {
          if (live()) update({ setupFlag: true });
        }
      } catch {
        if (live()) update({ setupFlag: true });
      }
    })();
  }, [state.view, current, update, reloadHistory, refreshTotals]);

  useEffect(() => {
    if (state.status !== 'recording') return;
    update({ recordingSeconds: 0 });
    const timer = setInterval(() => update((s) => ({ recordingSeconds: s.recordingSeconds + 1 })), 1000);
    return () => clearInterval(timer);
  }, [state.status, update]);

  useBridgeEvent('status-changed', (value: RecordingStatus) => {
    if (value === 'processing' && current().status !== 'processing') bridge.playSound('stop').catch(() => undefined);
    update(value === 'recording' ? { status: value } : { status: value, level: 0 });
    if (value === 'idle') agentRef.current.idle();
  });

  useBridgeEvent('audio-level', (value) => update((s) => ({ level: smoothLevel(s.level, value) })));

  useBridgeEvent('transcript-ready', (text) => {
    lastTranscript.current = text;
    if (agentRef.current.takeTranscript(text)) return;
    update({ lastResult: text });
    void reloadHistory();
  });

  useBridgeEvent('transcript-stats', (stats) => {
    update({ lastStats: stats });
    const sessionUuid = auth.getSessionUuid();
    if (!sessionUuid) return;
    void auth.getToken().then((token) => {
      if (!token) return;
      void logUsage(buildUsageRecord(sessionUuid, stats, lastTranscript.current, current().settings));
      totalsFetchedAt.current = 0;
    });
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

  const selectTab = useCallback(
    (tab: Tab) => {
      update({ tab });
      if (tab === 'main') void refreshTotals();
    },
    [update, refreshTotals],
  );

  const signOut = useCallback(async () => {
    await signOutAccount();
    agentRef.current.reset();
    mainGeneration.current++;
    totalsFetchedAt.current = 0;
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
      // The next account must not see this one's year.
      totals: null,
    });
  }, [update]);

  const runSetup = useCallback(
    (model: WhisperModel) =>
      runSetupAction(model, {
        settings: current().settings,
        modelUrls: current().modelUrls,
        setSettings: (settings) => update({ settings }),
        setDownloadProgress: (downloadProgress) => update({ downloadProgress }),
        setSpeechModelLoaded: (speechModelLoaded) => update({ speechModelLoaded }),
        setSetupFlag: (setupFlag) => update({ setupFlag }),
        setError,
      }),
    [current, update, setError],
  );

  const actions: PageActions = {
    setError,
    selectTab,
    reloadHistory,
    setSettings: (settings) => update({ settings }),
    setSpeechModelLoaded: (speechModelLoaded) => update({ speechModelLoaded }),
    setUser: (user) => update({ user }),
    setLastResult,
    closeResult: () => update({ lastResult: '', lastStats: null }),
    start,
    stop,
    runSetup,
    runAgentRequest: (text: string, profile?: AgentProfile) => agent.runAgentRequest(text, profile),
    signOut,
  };
  const page: PageContextValue = { ...state, agent: agent.state, narrow, ...actions };

  return <PageContext.Provider value={page}>{screen(page, enterMain, () => update({ noticeDismissed: true }))}</PageContext.Provider>;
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
