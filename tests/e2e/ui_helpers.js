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
