import { providerError } from './errors.js';

// The signing bodies land with the signing path; until then every signing method is refused.
export async function runSigningMethod({ method }) {
  throw providerError(4200, `Unsupported wallet method: ${method}`);
}
