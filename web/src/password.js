// The server's password: what this window was given is kept for the session under
// PW_KEY and goes with each request in PW_HEADER; the server asks for it with AUTH_HEADER.
export const PW_KEY = "jtpw";
export const PW_HEADER = "X-Jotwick-Password";
export const AUTH_HEADER = "X-Jotwick-Auth";

export function authHeaders(headers = {}) {
  const pw = sessionStorage.getItem(PW_KEY);
  return pw ? { ...headers, [PW_HEADER]: pw } : headers;
}
export const needsPassword = (res) => res.status === 401 && res.headers.get(AUTH_HEADER) === "required";
// True when this window was opened from another computer: it was given the password, or
// names the server by an address other than this computer's own. The server answers
// what only this computer may ask (presence, screen recording, the move of older data)
// to this computer alone, so those are not asked from elsewhere.
export const fromElsewhere = () =>
  !!sessionStorage.getItem(PW_KEY) || !["localhost", "127.0.0.1", "[::1]"].includes(location.hostname);
