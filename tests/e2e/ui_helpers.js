// Runs page code against the page's services (window.__pellPage, present under
// --automation) and answers its value; a rejection becomes an Error here.
export async function page(pell, body, ...args) {
  const answer = await pell.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async () => {
       for (let i = 0; i < 200 && !window.__pellPage; i++) await new Promise((r) => setTimeout(r, 25));
       if (!window.__pellPage) throw new Error('the page services did not load');
       return (${body})(window.__pellPage, ...args);
     })().then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error) }));`,
    ...args,
  );
  if (answer && 'error' in answer) throw new Error(answer.error);
  return answer?.value;
}

// Every text of the current page that a person can see or hear and that holds a
// Latin letter: text nodes (hidden ones too) and the attributes that assistive
// technology reads. The program's own Latin words are taken out first, and a
// folder path is the user's data, not a label.
export const OWN_LATIN_WORDS = ['Pell', 'AI', 'API Key', 'Markdown', 'HTML', 'CSV', 'WebDAV', 'OpenAI'];
export const latinTexts = (pell, own = OWN_LATIN_WORDS) =>
  pell.script(
    `const own = new RegExp(arguments[0].map((word) => '\\\\b' + word + '\\\\b').join('|'), 'g');
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode()); ) {
      if (!['SCRIPT', 'STYLE'].includes(node.parentElement.tagName)) found.push(node.textContent);
    }
    for (const element of document.body.querySelectorAll('*')) {
      for (const name of ['aria-label', 'aria-description', 'aria-roledescription', 'aria-valuetext', 'title', 'placeholder', 'alt']) {
        if (element.hasAttribute(name)) found.push(element.getAttribute(name));
      }
    }
    return found.filter((text) => !/^\\/\\S*$/.test(text.trim()) && /[A-Za-z]/.test(text.replace(own, '')));`,
    own,
  );
