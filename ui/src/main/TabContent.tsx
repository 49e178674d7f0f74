import { AccountView } from '../accountTab/AccountView';
import { HistoryView } from '../history/HistoryView';
import { RecordView } from '../record/RecordView';
import { SettingsPanel } from '../settings/SettingsPanel';
import type { Tab } from '../shared/PageContext';

export function TabContent({ tab }: { tab: Tab }) {
  switch (tab) {
    case 'history':
      return <HistoryView />;
    case 'settings':
      return <SettingsPanel />;
    case 'account':
      return <AccountView />;
    default:
      return <RecordView />;
  }
}
