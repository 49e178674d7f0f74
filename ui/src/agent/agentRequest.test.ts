import { describe, expect, it } from 'vitest';

import type { AgentProfile } from '../account';
import { agentErrorText, agentLabel, buildMessages, chooseProfile, triggerWindow, withoutLeadingName } from './agentRequest';

const profile = (name: string, instruction = `Act as ${name}.`, id: number | string = name): AgentProfile => ({
  id,
  name,
  instruction,
});

const email = profile('Email', 'Write a professional email.');
const ticket = profile('Ticket', 'Write a support ticket.');

describe('profile choice for a spoken request', () => {
  it.each([
    {
      why: 'the name at the start is chosen and removed with its white space',
      profiles: [email, ticket],
      text: 'Email write a follow-up to the client',
      chosen: 'Email',
      userText: 'write a follow-up to the client',
    },
    { why: 'a comma after the name stays', profiles: [email, ticket], text: 'Email, write a follow-up', chosen: 'Email', userText: ', write a follow-up' },
    {
      why: 'a name inside the first 7 words but not at the start keeps the whole text',
      profiles: [email, ticket],
      text: 'Please make an email for our client',
      chosen: 'Email',
      userText: 'Please make an email for our client',
    },
    { why: 'a name matches inside a word', profiles: [profile('Pro')], text: 'Product launch notes', chosen: 'Pro', userText: 'duct launch notes' },
    { why: 'the eighth word is outside the window', profiles: [email], text: 'one two three four five six seven email', chosen: null, userText: 'one two three four five six seven email' },
    { why: 'the seventh word is inside it', profiles: [email], text: 'one two three four five six email', chosen: 'Email', userText: 'one two three four five six email' },
    { why: 'list order wins over the better match', profiles: [profile('Mail'), email], text: 'email our client', chosen: 'Mail', userText: 'email our client' },
    { why: 'the name alone leaves an empty text', profiles: [email], text: 'Email', chosen: 'Email', userText: '' },
    { why: 'letter case and surrounding white space do not matter', profiles: [email], text: '  EMAIL   the team\n', chosen: 'Email', userText: 'the team' },
    { why: 'a name of two words matches across single spaces', profiles: [profile('follow up')], text: 'Follow\tup with Dana', chosen: 'follow up', userText: 'Follow\tup with Dana' },
    { why: 'a name is matched literally, not as a pattern', profiles: [profile('c++')], text: 'C++ explain templates', chosen: 'c++', userText: 'explain templates' },
    { why: 'no match falls back to a "default" profile', profiles: [email, profile('default', 'Be brief.')], text: 'what time is it', chosen: 'default', userText: 'what time is it' },
    { why: '"Default AI Agent" is a default too', profiles: [profile('Default AI Agent'), profile('DEFAULT')], text: 'hello', chosen: 'Default AI Agent', userText: 'hello' },
    { why: 'no match and no default chooses none', profiles: [email, ticket], text: 'what time is it', chosen: null, userText: 'what time is it' },
    { why: 'an empty profile list chooses none', profiles: [], text: ' hi ', chosen: null, userText: 'hi' },
  ])('$why', ({ profiles, text, chosen, userText }) => {
    const choice = chooseProfile(text, profiles);
    expect(choice.profile?.name ?? null).toBe(chosen);
    expect(choice.userText).toBe(userText);
  });

  it('a profile chosen by the user takes the whole trimmed text', () => {
    expect(chooseProfile('  Email the team  ', [email], ticket)).toEqual({ profile: ticket, userText: 'Email the team' });
  });
});

describe('the parts of a request', () => {
  it('forms the trigger window from the first 7 words, single-spaced and in lower case', () => {
    expect(triggerWindow('  One\ttwo  THREE\nfour five six seven eight ')).toBe('one two three four five six seven');
    expect(triggerWindow('   ')).toBe('');
  });

  it('removes a leading name only at the start', () => {
    expect(withoutLeadingName('Emailing now', 'Email')).toBe('ing now');
    expect(withoutLeadingName('now Email', 'Email')).toBe('now Email');
  });

  it.each([
    { profile: email, label: 'Email' },
    { profile: null, label: 'Agent' },
  ])('labels the request $label', ({ profile: chosen, label }) => {
    expect(agentLabel(chosen)).toBe(label);
  });

  it.each([
    {
      why: 'an instruction becomes the system message before the user message',
      chosen: email,
      messages: [
        { role: 'system', content: 'Write a professional email.' },
        { role: 'user', content: [{ type: 'text', text: 'hi' }] },
      ],
    },
    { why: 'an empty instruction sends no system message', chosen: profile('Plain', ''), messages: [{ role: 'user', content: [{ type: 'text', text: 'hi' }] }] },
    { why: 'no profile sends the user message only', chosen: null, messages: [{ role: 'user', content: [{ type: 'text', text: 'hi' }] }] },
  ])('$why', ({ chosen, messages }) => {
    expect(buildMessages(chosen, 'hi')).toEqual(messages);
  });

  it('puts the native error text after "Agent error: "', () => {
    expect(agentErrorText('API error 401 Unauthorized: bad key')).toBe('Agent error: API error 401 Unauthorized: bad key');
    expect(agentErrorText(new Error('boom'))).toBe('Agent error: boom');
  });
});
