// The toolbar button and its menu entry: each click asks the native host to run the add-on's
// command object, which starts the settings program.
'use strict';

const NATIVE_HOST = 'com.kovra.dialora_hook';
const ABOUT_ENTRY = 'dialora-about';
const NORMAL_ICON = {16: 'icons/202_16.png', 24: 'icons/202_24.png', 32: 'icons/202_32.png'};
const HOT_ICON = {16: 'icons/203_16.png', 24: 'icons/203_24.png', 32: 'icons/203_32.png'};

// Sends one command ("settings" or "about") and resolves with the host's reply. While the
// command runs the button shows its hot picture (the browser has no picture for hovering).
async function runCommand(command) {
  await chrome.action.setIcon({path: HOT_ICON});
  try {
    return await chrome.runtime.sendNativeMessage(NATIVE_HOST, {command});
  } catch (e) {
    return {error: String(e && e.message || e)};
  } finally {
    await chrome.action.setIcon({path: NORMAL_ICON});
  }
}

// The button's click and the menu entry's click, named so that a test can run them as a click
// would.
function onButtonClicked() {
  return runCommand('settings');
}
function onAboutClicked() {
  return runCommand('about');
}

chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.create({
    id: ABOUT_ENTRY,
    title: 'About Dialora Browser Module',
    contexts: ['action'],
  });
});
chrome.action.onClicked.addListener(() => { onButtonClicked(); });
chrome.contextMenus.onClicked.addListener((info) => {
  if (info.menuItemId === ABOUT_ENTRY) onAboutClicked();
});
