// Entry of the wallet page's module script "/wallet.js": the page's start-up, in its order.
import { walletChain } from './chain.js';
import * as dialogs from './dialogs/index.js';
import { createWalletPage } from './page.js';

dialogs.installDialogHandlers();
const page = createWalletPage({ chains: [walletChain], dialogs });
page.start();
