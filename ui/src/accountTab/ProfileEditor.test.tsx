import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetAuthCache } from '../account/auth';
import { deferred, installFakeIpc } from '../testing/fakeIpc';
import { installFakeService, ok, refused, type FakeService, type ServiceReply } from '../testing/fakeService';
import { fakePage, renderWithPage } from '../testing/page';
import { installFakeSecrets } from '../testing/secrets';
import { AVATAR_TYPES, ProfileEditor } from './ProfileEditor';

let service: FakeService;
let secrets: Map<string, string>;
const networkDown = () => {
  throw new TypeError('Failed to fetch');
};

beforeEach(() => {
  resetAuthCache();
  secrets = installFakeSecrets(installFakeIpc(), { 'vl:token': 'tok-1' });
  service = installFakeService();
  vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => 'blob:chosen-1'), revokeObjectURL: vi.fn() }));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const nameField = () => screen.getByLabelText('DISPLAY NAME');
const emailField = () => screen.getByLabelText('EMAIL ADDRESS');

describe('save', () => {
  it('starts from the user record and sends only the e-mail when the name is emptied', async () => {
    const user = userEvent.setup();
    const fresh = { name: '', email: 'new@example.com', avatar: null };
    service.on('PUT /profile', ok(fresh)).on('GET /me', ok(fresh));
    const { page } = renderWithPage(<ProfileEditor />);
    expect(nameField()).toHaveValue('Rona Kells');
    expect(emailField()).toHaveValue('rona@example.com');
    expect(nameField()).toHaveAttribute('placeholder', 'Your name');

    await user.clear(nameField());
    await user.type(nameField(), '   ');
    await user.clear(emailField());
    await user.type(emailField(), '  new@example.com ');
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    expect(await screen.findByRole('status')).toHaveTextContent('✓ Profile updated.');
    expect(service.requestsOf('PUT /profile')[0].body).toStrictEqual({ email: 'new@example.com' });
    await waitFor(() => expect(page.setUser).toHaveBeenCalledWith(fresh));
  });

  it('does nothing when both fields are blank', async () => {
    const user = userEvent.setup();
    renderWithPage(<ProfileEditor />, fakePage({ user: { name: ' ', email: '' } }));
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(service.requests).toHaveLength(0);
    expect(screen.queryByRole('status')).not.toBeInTheDocument();
  });

  it.each<[string, ServiceReply | typeof networkDown, string]>([
    ['a refusal with a message', refused('The email has already been taken.'), '✕ The email has already been taken.'],
    ['a refusal without one', { status: 422, json: { success: false } }, '✕ Could not update profile.'],
    ['a dead network', networkDown, '✕ Connection error.'],
    ['a reply that is not JSON', { status: 502, text: '<html>Bad gateway</html>' }, '✕ Connection error.'],
  ])('shows %s', async (_, reply, text) => {
    const user = userEvent.setup();
    service.on('PUT /profile', reply);
    const { page } = renderWithPage(<ProfileEditor />);
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(await screen.findByRole('status')).toHaveTextContent(text);
    expect(service.requestsOf('GET /me')).toHaveLength(0);
    expect(page.setUser).not.toHaveBeenCalled();
  });

  it('keeps the page user when the profile read after a save fails, and is busy meanwhile', async () => {
    const user = userEvent.setup();
    const reply = deferred<ServiceReply>();
    service.on('PUT /profile', () => reply.promise).on('GET /me', refused());
    const { page } = renderWithPage(<ProfileEditor />);
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeDisabled();
    await act(async () => reply.resolve(ok()));
    expect(await screen.findByRole('status')).toHaveTextContent('✓ Profile updated.');
    await waitFor(() => expect(service.requestsOf('GET /me')).toHaveLength(1));
    expect(page.setUser).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Save Changes' })).toBeEnabled();
  });
});

describe('photo', () => {
  const png = () => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'me.png', { type: 'image/png' });

  it('offers the four image types and shows the initial of the name, else of the e-mail', () => {
    renderWithPage(<ProfileEditor />, fakePage({ user: { name: '', email: 'zed@example.com' } }));
    expect(screen.getByLabelText('Photo to upload')).toHaveAttribute('accept', 'image/jpeg,image/png,image/gif,image/webp');
    expect(AVATAR_TYPES).toBe('image/jpeg,image/png,image/gif,image/webp');
    expect(screen.getByLabelText('Profile initial')).toHaveTextContent('Z');
  });

  it('shows the chosen picture at once and uploads it as the single field "avatar" with the token', async () => {
    const user = userEvent.setup();
    const upload = deferred<ServiceReply>();
    const fresh = { name: 'Rona Kells', email: 'rona@example.com', avatar: 'https://cdn.example/new.png' };
    service.on('POST /profile/avatar', () => upload.promise).on('GET /me', ok(fresh));
    const { page } = renderWithPage(<ProfileEditor />);

    await user.upload(screen.getByLabelText('Photo to upload'), png());
    expect(screen.getByRole('img', { name: 'Profile photo' })).toHaveAttribute('src', 'blob:chosen-1');
    expect(screen.getByRole('button', { name: 'Change Photo' })).toBeDisabled();
    expect(screen.getByRole('progressbar')).toBeInTheDocument();

    const [request] = service.requestsOf('POST /profile/avatar');
    expect(request.headers).toStrictEqual({ authorization: 'Bearer tok-1', accept: 'application/json' });
    const form = request.body as FormData;
    expect([...form.keys()]).toStrictEqual(['avatar']);
    expect((form.get('avatar') as File).name).toBe('me.png');

    await act(async () => upload.resolve(ok({ avatar: 'https://cdn.example/new.png' })));
    expect(await screen.findByRole('status')).toHaveTextContent('✓ Avatar updated.');
    expect(page.setUser).toHaveBeenCalledWith({ name: 'Rona Kells', email: 'rona@example.com', avatar: 'https://cdn.example/new.png' });
    await waitFor(() => expect(page.setUser).toHaveBeenLastCalledWith(fresh));
    expect(screen.getByRole('img', { name: 'Profile photo' })).toHaveAttribute('src', 'blob:chosen-1');
    expect(screen.getByRole('button', { name: 'Change Photo' })).toBeEnabled();
  });

  it('sends "Bearer" with no token after it when none is stored (a 401 is an ordinary refusal here)', async () => {
    const user = userEvent.setup();
    secrets.clear();
    service.on('POST /profile/avatar', { status: 401, json: { success: false, message: 'Unauthenticated.' } });
    renderWithPage(<ProfileEditor />);
    await user.upload(screen.getByLabelText('Photo to upload'), png());
    expect(await screen.findByRole('status')).toHaveTextContent('✕ Unauthenticated.');
    expect(service.requestsOf('POST /profile/avatar')[0].headers.authorization).toBe('Bearer');
  });

  it.each<[string, ServiceReply | typeof networkDown, string]>([
    ['a refusal without a message', refused(), '✕ Upload failed.'],
    ['a dead network', networkDown, '✕ Upload failed.'],
    ['a reply that is not JSON', { status: 413, text: '<h1>Too large</h1>' }, '✕ Upload failed.'],
    ['a refusal with a message', refused('The avatar must be an image.'), '✕ The avatar must be an image.'],
  ])('on %s keeps the chosen picture and says so', async (_, reply, text) => {
    const user = userEvent.setup();
    service.on('POST /profile/avatar', reply);
    const { page } = renderWithPage(<ProfileEditor />);
    await user.upload(screen.getByLabelText('Photo to upload'), png());
    expect(await screen.findByRole('status')).toHaveTextContent(text);
    expect(screen.getByRole('img', { name: 'Profile photo' })).toHaveAttribute('src', 'blob:chosen-1');
    expect(page.setUser).not.toHaveBeenCalled();
  });
});
