// The start of the main view, each time the view becomes "main": the native settings, then the
// service's copy of its keys laid over them (stored, and its hotkey registered); the history, the
// year's totals, the agent profiles and the language model's flags; and the speech model, loaded
// when it is not yet, with the setup screen when it cannot be. Every answer is dropped once the
// view has been left or a new run has begun.
import { useEffect } from 'react';

import { bridge } from '../bridge';
import { getConfig, mergeServerConfig } from '../account';
import type { PageState, View } from '../shared/PageContext';
import { PAGE_DEFAULT_SETTINGS } from '../shared/pageRules';
import type { MainRuns } from './mainRuns';

type StartState = Pick<PageState, 'view' | 'settings' | 'llmDownloaded' | 'llmLoaded' | 'speechModelLoaded' | 'setupFlag'>;

export interface MainStartDeps {
  runs: MainRuns;
  // The page's state as it is now, and a change to it.
  current(): Pick<PageState, 'view'>;
  update(changes: Partial<StartState>): void;
  reloadHistory(): Promise<void>;
  refreshTotals(): Promise<void>;
  loadProfiles(): Promise<void>;
}

export function useMainStart(view: View, { runs, current, update, reloadHistory, refreshTotals, loadProfiles }: MainStartDeps): void {
  useEffect(() => {
    if (view !== 'main') return;
    const run = runs.begin();
    const live = () => run === runs.current() && current().view === 'main';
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
      void loadProfiles();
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
  }, [view, runs, current, update, reloadHistory, refreshTotals, loadProfiles]);
}
