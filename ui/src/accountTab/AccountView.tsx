// The Account tab: "Overview" (profile card, this month's usage, activity, recent sessions and
// the sign-out) and "Profile" (the profile editor). It opens on "Overview".
import { useState } from 'react';

import { AccountOverview } from './AccountOverview';
import { ProfileEditor } from './ProfileEditor';
import './accountTab.css';

type SubTab = 'overview' | 'profile';

const SUB_TABS: { id: SubTab; label: string }[] = [
  { id: 'overview', label: 'Overview' },
  { id: 'profile', label: 'Profile' },
];

export function AccountView() {
  const [subTab, setSubTab] = useState<SubTab>('overview');
  return (
    <section className="account-view vl-fade-in">
      <div className="account-subtabs" role="tablist" aria-label="Account">
        {SUB_TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={subTab === t.id}
            className={subTab === t.id ? 'account-subtab active' : 'account-subtab'}
            onClick={() => setSubTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {subTab === 'overview' ? <AccountOverview onEditProfile={() => setSubTab('profile')} /> : <ProfileEditor />}
    </section>
  );
}
