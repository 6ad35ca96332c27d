import { formatEther } from 'viem';

const DUST_WEI = 10n ** 12n;

export function formatEthAmount(wei) {
  if (wei > 0n && wei < DUST_WEI) return '<0.000001';
  const [whole, fraction = ''] = formatEther(wei).split('.');
  const kept = fraction.slice(0, 6).replace(/0+$/, '');
  return kept ? `${whole}.${kept}` : whole;
}

const usd = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD', maximumFractionDigits: 2 });

export function formatUsd(wei, price) {
  if (wei === undefined || price === undefined) return undefined;
  const amount = Number(formatEther(wei)) * price;
  return Number.isFinite(amount) ? usd.format(amount) : undefined;
}

export const formatRate = (price) => `$${price.toLocaleString('en-US')} / ETH`;

export function shortAddress(text) {
  return text.length > 12 ? `${text.slice(0, 6)}…${text.slice(-4)}` : text;
}

export function initials(name) {
  const trimmed = name.replace(/^@+/, '').trim();
  const parts = trimmed.split(/[\s_.-]+/).filter(Boolean);
  const letters = parts.length >= 2 ? [...parts[0]][0] + [...parts[1]][0] : [...trimmed].slice(0, 2).join('');
  return letters.toUpperCase();
}
