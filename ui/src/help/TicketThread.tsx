// One support ticket: its messages, the reply field and the close button.
import { useEffect, useRef, useState } from 'react';

import type { Ticket } from '../account';
import { formatClockTime } from '../shared/format';
import { StatusBadge } from './StatusBadge';

interface Props {
  ticket: Ticket;
  onBack(): void;
  onClose(): void;
  // Sends the reply; answers whether the service took it.
  onReply(text: string): Promise<boolean>;
}

export function TicketThread({ ticket, onBack, onClose, onReply }: Props) {
  const [reply, setReply] = useState('');
  const [sending, setSending] = useState(false);
  const newest = useRef<HTMLDivElement>(null);
  const closed = ticket.status === 'closed';
  const messages = ticket.messages;

  useEffect(() => {
    newest.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [messages]);

  const send = async () => {
    const text = reply.trim();
    if (!text) return;
    setSending(true);
    try {
      if (await onReply(text)) setReply('');
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="ticket-thread">
      <button type="button" className="help-link-button help-back" onClick={onBack}>
        Back to tickets
      </button>
      <div className="ticket-thread-head">
        <h3 className="ticket-thread-title">{ticket.title}</h3>
        <StatusBadge status={ticket.status} />
        {!closed && (
          <button type="button" className="help-button small" onClick={onClose}>
            Close
          </button>
        )}
      </div>
      <ol className="ticket-messages" aria-label="Messages">
        {messages.map((m) => {
          const own = m.sender_type === 'user';
          return (
            <li key={m.id} className={own ? 'ticket-message own' : 'ticket-message'}>
              {m.sender_type === 'admin' && <div className="ticket-message-sender">SUPPORT</div>}
              <div className="ticket-message-text">{m.message}</div>
              <time className="ticket-message-time" dateTime={m.created_at}>
                {formatClockTime(m.created_at)}
              </time>
            </li>
          );
        })}
      </ol>
      <div ref={newest} />
      {!closed && (
        <div className="ticket-reply">
          <textarea rows={2} placeholder="Write a reply…" aria-label="Reply" value={reply} onChange={(e) => setReply(e.target.value)} />
          <button type="button" className="help-button" disabled={sending || !reply.trim()} onClick={send}>
            {sending ? 'Sending…' : 'Send Reply'}
          </button>
        </div>
      )}
    </div>
  );
}
