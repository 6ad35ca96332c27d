// Runs operations one at a time in call order. Each caller gets its own operation's outcome; a
// failure only ends that operation, so the queue keeps going.
export function createSerialQueue() {
  let tail = Promise.resolve();
  return function enqueue(operation) {
    const outcome = tail.then(() => operation());
    tail = outcome.then(
      () => undefined,
      () => undefined,
    );
    return outcome;
  };
}
