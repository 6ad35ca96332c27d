// The failure of a request that the user or a changed session ended: the same code and text as the
// native cancel error, so the market page sees one answer whichever side cancelled.
export function cancelledError() {
  return Object.assign(new Error('Wallet request cancelled.'), { code: 4001 });
}
