// The sign-in screen's checks before anything is sent.
export interface RegisterFields {
  name: string;
  email: string;
  password: string;
  confirmation: string;
}

export type FieldErrors = Partial<Record<keyof RegisterFields, string>>;

export function registerErrors({ name, email, password, confirmation }: RegisterFields): FieldErrors {
  const errors: FieldErrors = {};
  if (!name.trim()) errors.name = 'Name is required.';
  if (!email.trim()) errors.email = 'Email is required.';
  if (password.length < 8) errors.password = 'Password must be at least 8 characters.';
  if (confirmation !== password) errors.confirmation = 'Passwords do not match.';
  return errors;
}

export function hostName(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}
