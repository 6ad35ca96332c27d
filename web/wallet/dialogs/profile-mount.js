import { addAddressBox, addPlate, element } from './pane.js';

// Where the wallet dialog puts the profile sheet of a connected wallet. Until the full sheet
// arrives, a plain one offers the address and the sheet's actions as plates.
let mounted = null;

export function closeProfileSheet() {
  mounted?.destroy();
  mounted = null;
}

export function mountProfile(container, model) {
  closeProfileSheet();
  const card = container.closest('.hud-wallet');
  const sheet = element('div', { className: 'hud-me' });
  addAddressBox(sheet, model.address);
  const plates = element('div', { className: 'hud-wallet-pane' });
  const { actions } = model;
  addPlate(plates, 'FUND WALLET', actions.fund);
  for (const [label, action] of [
    ['TRANSFER', actions.transfer],
    ['COPY ADDRESS', actions.copyAddress],
    ['SHOW BACKUP', actions.backup],
    ['LOCK', actions.lock],
    ['REMOVE', actions.remove],
  ]) {
    addPlate(plates, label, action, true);
  }
  sheet.append(plates);
  addPlate(sheet, 'CLOSE', actions.close, true);
  container.replaceChildren(sheet);
  card.classList.add('is-profile');
  mounted = {
    element: sheet,
    destroy() {
      card.classList.remove('is-profile');
      sheet.remove();
    },
  };
  return mounted;
}
