import { addAddressBox, addPlate, element, openPane } from './pane.js';

// `back` shows the wallet again, which also reloads its balance.
export function showFund(address, back) {
  const section = openPane(
    'Fund your wallet',
    'Send ETH to this address on Robinhood Chain (4663). It will appear here once confirmed.',
  );
  addAddressBox(section, address);
  section.append(
    element('p', { className: 'hud-wallet-note' },
      'Use Robinhood Chain as the sending network. ETH on another network will not appear in this balance.'),
  );
  addPlate(section, 'Copy address', () => navigator.clipboard.writeText(address));
  addPlate(section, 'Refresh balance', back, true);
  addPlate(section, 'Back to wallet', back, true);
}
