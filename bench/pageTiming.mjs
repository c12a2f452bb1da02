// In-page helpers of the timed scripts, as text to put at the top of a script
// the driver runs in the page.
export const PAGE_TIMING = `
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Waits for a frame at whose start the condition holds, then for its painting
  // (a task queued from the frame's callbacks runs once it is painted).
  const paintedWhen = async (condition) => {
    do await frame(); while (!condition());
    await pause(0);
    return performance.now();
  };`;
