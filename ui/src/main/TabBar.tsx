import type { ComponentType } from 'react';

import { ClockIcon, GearIcon, MicIcon, PersonIcon } from '../shared/icons';
import { usePage, type Tab } from '../shared/PageContext';

// History and Settings show their tab names, capitalised by the style.
const TABS: { tab: Tab; label: string; Icon: ComponentType<{ size?: number }> }[] = [
  { tab: 'main', label: 'Record', Icon: MicIcon },
  { tab: 'history', label: 'history', Icon: ClockIcon },
  { tab: 'settings', label: 'settings', Icon: GearIcon },
  { tab: 'account', label: 'Account', Icon: PersonIcon },
];

export function TabBar() {
  const { tab: selected, selectTab } = usePage();
  return (
    <nav className="tab-bar vl-glass" aria-label="Tabs">
      {TABS.map(({ tab, label, Icon }) => (
        <button
          key={tab}
          type="button"
          className="tab-button"
          aria-current={tab === selected ? 'page' : undefined}
          onClick={() => selectTab(tab)}
        >
          <Icon size={20} />
          <span className="tab-label">{label}</span>
          {tab === selected && <span className="tab-dot" aria-hidden="true" />}
        </button>
      ))}
    </nav>
  );
}
