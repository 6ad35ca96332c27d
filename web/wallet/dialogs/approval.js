import { cancelledError } from '../errors.js';
import { marketHost } from './market-host.js';
import { runModal } from './modal.js';
import { addPlate, addRows, element, openPane } from './pane.js';

const REVIEW_LIMIT_MS = 90_000;
const DETAIL_PAGE_BYTES = 8_192;

function utf8Length(codePoint) {
  if (codePoint <= 0x7f) return 1;
  if (codePoint <= 0x7ff) return 2;
  return codePoint > 0xffff ? 4 : 3;
}

// Cuts a long detail into pages of at most 8,192 UTF-8 bytes, never inside a code point.
export function splitDetailPages(text) {
  const pages = [];
  let start = 0;
  let end = 0;
  let bytes = 0;
  for (const character of text) {
    const size = utf8Length(character.codePointAt(0));
    if (bytes + size > DETAIL_PAGE_BYTES) {
      pages.push(text.slice(start, end));
      start = end;
      bytes = 0;
    }
    bytes += size;
    end += character.length;
  }
  if (end > start) {
    pages.push(text.slice(start, end));
  }
  return pages;
}

function addPagedDetail(container, detail) {
  const pages = splitDetailPages(detail);
  if (pages.length === 0) {
    return;
  }
  const box = element('pre', { className: 'hud-wallet-detail' }, pages[0]);
  container.append(box);
  if (pages.length === 1) {
    return;
  }
  let shown = 1;
  const counter = element('span', { className: 'hud-wallet-counter' });
  const show = (page) => {
    shown = page;
    box.textContent = pages[page - 1];
    box.scrollTop = 0;
    counter.textContent = `${page} / ${pages.length}`;
  };
  const pager = element('div', { className: 'hud-wallet-pager' });
  addPlate(pager, 'Previous', () => show(Math.max(1, shown - 1)), true);
  pager.append(counter);
  addPlate(pager, 'Next', () => show(Math.min(pages.length, shown + 1)), true);
  show(1);
  container.append(pager);
}

// The review of one signature or transaction. It resolves only while the request is still the
// market page's current one: approving after the page moved on fails instead.
export function ApprovalDialog(reviewRequest, page) {
  const epoch = page.knownEpoch;
  return runModal((resolve, reject) => {
    const section = openPane(reviewRequest.title, `Requested by ${marketHost()}`);
    addRows(section, reviewRequest.rows);
    if (typeof reviewRequest.detail === 'string') {
      addPagedDetail(section, reviewRequest.detail);
    }
    addPlate(section, 'Approve', async () => {
      const context = await page.refreshContext();
      if (context.epoch !== epoch || !context.active) {
        throw cancelledError();
      }
      resolve();
    });
    addPlate(section, 'Reject', () => reject(cancelledError()), true);
  }, REVIEW_LIMIT_MS);
}
