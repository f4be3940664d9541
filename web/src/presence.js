import { request } from "./api.js";
import { fromElsewhere } from "./password.js";

/* =====================================================================
   Window presence: heartbeat every 10 s, goodbye when the page goes away
   ===================================================================== */
const newWindowId = () =>
  Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
export let windowId = newWindowId();
// The server counts this computer's windows only: one opened from elsewhere says nothing.
const heartbeat = () => {
  if (!fromElsewhere()) request("/api/alive?id=" + windowId).catch(() => {});
};
heartbeat();
setInterval(heartbeat, 10000);
// A page brought back from the back-forward cache said goodbye already: the
// server never takes that id again, so it checks in under a new one.
window.addEventListener("pageshow", (e) => {
  if (e.persisted) {
    windowId = newWindowId();
    heartbeat();
  }
});
