import { describe, expect, it } from 'vitest';
import { sanitizeSummaryHtml } from './sanitizeSummaryHtml';

describe('sanitizeSummaryHtml', () => {
  it.each([
    ['allowed tags stay, their attributes go', '<p class="x" onclick="go()">Hi <strong style="color:red">there</strong><br data-x="1"></p>', '<p>Hi <strong>there</strong><br></p>'],
    ['a script vanishes with its text', '<p>before</p><script>window.owned = 1</script><p>after</p>', '<p>before</p><p>after</p>'],
    ['a style vanishes with its text', '<style>p { display: none }</style><p>shown</p>', '<p>shown</p>'],
    ['an iframe and a script link vanish, their text stays', '<iframe src="https://evil.example">frame text</iframe><a href="javascript:alert(1)">link text</a>', 'frame textlink text'],
    ['a web or mail link keeps only its address', '<a href="https://ex.example/a?b=1" onclick="x()" target="_top">web</a> <a href="mailto:a@ex.example">mail</a>', '<a href="https://ex.example/a?b=1">web</a> <a href="mailto:a@ex.example">mail</a>'],
    ['data, relative and unparsable links go, their text stays', '<a href="data:text/html,x">d</a><a href="/dashboard">r</a><a href="http://[">u</a><a>n</a>', 'drun'],
    ['an image with onerror leaves nothing', '<p>x<img src="x" onerror="window.owned = 1"></p>', '<p>x</p>'],
    ['comments go, even ones hiding markup', '<p>a<!-- <script>bad()</script> -->b</p>', '<p>ab</p>'],
    ['upper-case tags are recognised', '<H4>Heading</H4><UL><LI>one</LI></UL>', '<h4>Heading</h4><ul><li>one</li></ul>'],
    ['unknown tags leave their text and allowed children', '<div><section><em>kept</em> text</section></div>', '<em>kept</em> text'],
    ['text that looks like markup stays text', '<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; more</p>', '<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; more</p>'],
    ['a script inside svg is dropped too', '<svg><script>bad()</script><text>label</text></svg>', 'label'],
    ['a half-open tag cannot swallow what follows into an attribute', '<p title="<script>">ok</p><span>still</span>', '<p>ok</p><span>still</span>'],
    ['empty text', '', ''],
  ])('%s', (_label, html, expected) => {
    expect(sanitizeSummaryHtml(html)).toBe(expected);
  });

  it('what it returns, shown as HTML, holds only allowed elements', () => {
    const host = document.createElement('div');
    host.innerHTML = sanitizeSummaryHtml('<form><input autofocus onfocus="x()"><button formaction="javascript:x()">b</button></form><object data="x"></object><p>end</p>');
    const names = Array.from(host.querySelectorAll('*'), (el) => el.localName);
    expect(names).toEqual(['p']);
    expect(host.querySelectorAll('[onfocus], [formaction]')).toHaveLength(0);
    expect(host.textContent).toBe('bend');
  });
});
