import { invokeShell } from '../shell.js';
import { focusFirstControl, isModalOpen, paneWritten } from './modal.js';
import { closeProfileSheet } from './profile-mount.js';

const UNAVAILABLE = 'The system wallet is unavailable. Unlock your credential store and try again.';

// Builds an element with attributes (properties where the element has one) and children.
export function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name in node && !name.includes('-')) {
      node[name] = value;
    } else {
      node.setAttribute(name, value);
    }
  }
  node.append(...children);
  return node;
}

export function setProtection(on) {
  Promise.resolve()
    .then(() => invokeShell('wallet_protection', { protected: on }))
    .catch(() => {});
}

// Replaces the card's contents with a new pane; the caller fills the returned section. Every pane
// turns capture protection off; the panes that show or take a secret turn it on again.
export function openPane(title, note) {
  closeProfileSheet();
  setProtection(false);
  document.getElementById('title').textContent = title;
  const section = element('section', { className: 'hud-wallet-pane' });
  const content = document.getElementById('content');
  content.replaceChildren(element('p', { className: 'hud-wallet-note' }, note), section);
  queueMicrotask(() => {
    paneWritten();
    focusFirstControl();
  });
  return section;
}

export function addPlate(container, label, action, secondary = false) {
  const button = element('button', {
    type: 'button',
    className: secondary ? 'hud-wallet-plate secondary' : 'hud-wallet-plate',
  }, label);
  button.addEventListener('click', async (event) => {
    // The second click of a double click may land on a plate the first one's action just drew.
    if (event.detail > 1) {
      return;
    }
    button.disabled = true;
    try {
      await action();
    } catch (error) {
      showError(error);
    } finally {
      button.disabled = false;
    }
  });
  container.append(button);
  return button;
}

// A failure after its dialog ended (a changed epoch closes it under a running action) has no card
// to show in.
export function showError(value) {
  if (!isModalOpen()) {
    return;
  }
  document.getElementById('error')?.remove();
  const text = value instanceof Error ? value.message : UNAVAILABLE;
  document.getElementById('content').append(element('p', { id: 'error', role: 'alert' }, text));
  paneWritten();
}

// A labelled value: the label above a preformatted block, for review rows.
export function addField(container, label, value) {
  container.append(
    element('div', { className: 'hud-wallet-field' },
      element('span', { className: 'hud-wallet-label' }, label),
      element('pre', { className: 'hud-wallet-value' }, value)),
  );
}

export function addRows(container, rows) {
  for (const { label, value } of rows) {
    addField(container, label, value);
  }
}

export function addAddressBox(container, address) {
  container.append(element('pre', { className: 'hud-wallet-address' }, address));
}

// A visible caption above an input; the input carries its own accessible name.
export function addInput(container, caption, attributes) {
  const input = element('input', { type: 'text', autocomplete: 'off', ...attributes });
  if (caption) {
    const id = `field-${attributes['aria-label'].toLowerCase().replaceAll(' ', '-')}`;
    input.id = id;
    container.append(element('label', { className: 'hud-wallet-label', htmlFor: id }, caption));
  }
  container.append(input);
  return input;
}
