import { CutText } from '../components/CutText';
import { Icon } from '../components/Icon';
import { LogoMark } from '../components/Logo';
import type { Go } from '../lib/navigation';
import { SHORTCUTS } from '../lib/shortcuts';
import { displayName, initialOf, type Profile } from './profile';
import { SECTION_GROUPS, SECTIONS, type SectionId } from './sections';
import '../components/components.css';

interface SidebarProps {
  current: SectionId;
  go: Go;
  profile: Profile | null;
  openActions: number;
  narrow: boolean;
  onClose: () => void;
  onSignOut: () => void;
}

export function Sidebar({ current, go, profile, openActions, narrow, onClose, onSignOut }: SidebarProps) {
  const name = displayName(profile);
  return (
    <aside className="sidebar" data-narrow={narrow}>
      <div className="sidebar__top" data-lumra-drag-region>
        <button type="button" className="sidebar__brand" aria-label="Lumra overview" onClick={() => go('overview')}>
          <LogoMark size={30} />
          <span className="brand-word">Lumra</span>
        </button>
        {narrow && (
          <button type="button" className="icon-button" aria-label="Close menu" title="Close menu" onClick={onClose}>
            <Icon name="close" />
          </button>
        )}
      </div>
      <nav className="sidebar__nav" aria-label="Dashboard sections">
        {SECTION_GROUPS.map((group) => (
          <div className="sidebar__group" key={group}>
            <h2 className="sidebar__group-name">{group}</h2>
            <ul>
              {SECTIONS.filter((s) => s.group === group).map((s) => (
                <li key={s.id}>
                  <button
                    type="button"
                    className="nav-item"
                    aria-current={s.id === current ? 'page' : undefined}
                    {...(s.id === 'settings' && { title: `${s.label} (${SHORTCUTS.settings.keys})`, 'aria-keyshortcuts': SHORTCUTS.settings.aria })}
                    {...(s.id === 'vault' && { title: `${s.label} — ${SHORTCUTS.search.description.toLowerCase()} with ${SHORTCUTS.search.keys}`, 'aria-keyshortcuts': SHORTCUTS.search.aria })}
                    onClick={() => go(s.id)}
                  >
                    <Icon name={s.icon} />
                    <span className="nav-item__label">{s.label}</span>
                    {s.id === 'actions' && openActions > 0 && (
                      <span className="badge badge--nav" aria-label={`${openActions} open`}>
                        {openActions}
                      </span>
                    )}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        ))}
      </nav>
      <div className="sidebar__account">
        <span className="avatar" aria-hidden="true">
          {initialOf(profile)}
        </span>
        <span className="sidebar__who">
          <CutText className="sidebar__name" lines={1} text={name ?? 'Your account'} />
          {profile?.email && <CutText className="sidebar__email" lines={1} text={profile.email} />}
        </span>
        <button type="button" className="icon-button" title="Sign out" aria-label="Sign out" onClick={onSignOut}>
          <Icon name="logout" />
        </button>
      </div>
    </aside>
  );
}
