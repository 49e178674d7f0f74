// The overlay page: transparent everywhere; its pill is drawn by later work.
export function Overlay() {
  return null;
}
