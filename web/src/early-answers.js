// What the start-up script in the page's head (early.js) began before this script ran:
// the answers it asked for, the first painter and the painters' code.
export const { answers: earlyAnswers, painter: earlyPainter, painterUrl } = globalThis.skeinfoldEarly;
