// The few HTML pages the stand-in serves to the user's own browser (consent and return pages).

export function escapeHtml(value: string): string {
  return value.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

export function page(title: string, inner: string, head = ''): string {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">${head}
<title>${escapeHtml(title)}</title>
<style>
body{margin:0;min-height:100vh;display:grid;place-items:center;background:#f5f3ee;color:#1d2420;
font:15px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif}
main{box-sizing:border-box;width:min(420px,calc(100vw - 32px));background:#fff;border:1px solid #e4e0d6;border-radius:16px;
padding:28px;box-shadow:0 12px 40px rgba(29,36,32,.08)}
h1{font-size:20px;margin:0 0 6px}p{margin:0 0 16px;color:#56605a}
.note{font-size:13px;background:#fbf6e6;border:1px solid #efe2b3;border-radius:10px;padding:10px 12px}
label{display:block;font-weight:600;margin-bottom:6px}
input{box-sizing:border-box;width:100%;padding:10px 12px;border:1px solid #cfd6d1;border-radius:10px;font:inherit}
.row{display:flex;gap:10px;margin-top:18px}button,a.button{flex:1;padding:10px 14px;border-radius:10px;font:inherit;
font-weight:600;cursor:pointer;text-align:center;text-decoration:none}
.primary{background:#1f4d3a;color:#fff;border:1px solid #1f4d3a}.secondary{background:#fff;color:#1d2420;border:1px solid #cfd6d1}
</style></head><body><main>${inner}</main></body></html>`;
}

export function returnPage(link: string): string {
  const safe = escapeHtml(link);
  return page(
    'Returning to Lumra',
    `<h1>Returning you to Lumra…</h1><p>If the app does not open by itself, use the button below.</p>
<div class="row"><a class="button primary" href="${safe}">Open Lumra</a></div>`,
    `<meta http-equiv="refresh" content="0;url=${safe}">`,
  );
}

/** The account form of a consent page: e-mail, password, Cancel and the allowing button. */
export function accountForm(form: {
  action: string;
  hidden: Record<string, string | null>;
  emailLabel: string;
  passwordLabel: string;
  minPassword?: number;
  allowLabel: string;
}): string {
  const hidden = Object.entries(form.hidden)
    .filter((entry): entry is [string, string] => entry[1] !== null)
    .map(([name, value]) => `<input type="hidden" name="${escapeHtml(name)}" value="${escapeHtml(value)}">`)
    .join('\n');
  const min = form.minPassword ? ` minlength="${form.minPassword}"` : '';
  return `<form method="post" action="${escapeHtml(form.action)}">
${hidden}
<label for="email">${escapeHtml(form.emailLabel)}</label>
<input id="email" name="email" type="email" required autocomplete="email" placeholder="you@company.com">
<label for="password" style="margin-top:12px">${escapeHtml(form.passwordLabel)}</label>
<input id="password" name="password" type="password" required${min} autocomplete="current-password">
<div class="row"><button class="secondary" type="submit" name="decision" value="deny" formnovalidate>Cancel</button>
<button class="primary" type="submit" name="decision" value="allow">${escapeHtml(form.allowLabel)}</button></div>
</form>`;
}
