// A hotkey capture box: a click starts listening, the next non-modifier key press (with the
// modifiers held) becomes the hotkey. Keys do nothing while it is not listening; once listening,
// it goes on until a key is captured, even while the focus is elsewhere.
import { useState, type KeyboardEvent } from 'react';

import { captureHotkey } from './hotkeyCapture';

interface HotkeyBoxProps {
  hotkey: string | null;
  mac: boolean;
  onCapture(hotkey: string): void;
  // The agent box: "Not set" when empty, the hotkey in the agent colour.
  agent?: boolean;
}

export function HotkeyBox({ hotkey, mac, onCapture, agent = false }: HotkeyBoxProps) {
  const [listening, setListening] = useState(false);

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!listening) {
      // Enter would click the box, as it clicks any button, and start a capture.
      if (event.key === 'Enter') event.preventDefault();
      return;
    }
    event.preventDefault();
    const captured = captureHotkey(event, mac);
    if (captured === null) return;
    onCapture(captured);
    setListening(false);
  };

  let shown = hotkey ?? 'Not set';
  if (listening) shown = 'Press your combo…';
  const tone = listening ? 'listening' : hotkey === null ? 'unset' : agent ? 'agent' : 'set';

  return (
    <button
      type="button"
      className="vl-hotkey-box"
      data-tone={tone}
      onClick={(event) => {
        setListening(true);
        event.currentTarget.focus();
      }}
      onKeyDown={onKeyDown}
      // The space bar would click the box again on its release and start a new capture.
      onKeyUp={(event) => {
        if (event.key === ' ') event.preventDefault();
      }}
    >
      <span className="vl-hotkey-value">{shown}</span>
      <span className="vl-hotkey-hint">{listening ? 'Listening…' : 'Click to change'}</span>
    </button>
  );
}
