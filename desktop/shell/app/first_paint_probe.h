#pragma once
// The script that tells when the interface is first on screen. The window ends its loading state with it, and
// the start-up benchmark's bare window waits for exactly the same moment, so the two are compared fairly.

namespace lumra::desktop::shell {

// Resolves once the interface has put something into its root element and two animation frames have passed,
// so that frame has been painted. A page without that element, or one that never mounts, ends the wait too.
inline constexpr const char* kFirstPaintProbe = R"js(
const root = document.getElementById('root');
if (root && root.childElementCount === 0) {
  await new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (root.childElementCount > 0) { observer.disconnect(); resolve(); }
    });
    observer.observe(root, { childList: true });
    setTimeout(() => { observer.disconnect(); resolve(); }, 15000);
  });
}
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return true;
)js";

}  // namespace lumra::desktop::shell
