// LUMRA_TEST_BUSY=1 runs the component tests as on a busy machine: every reading of the clock React's scheduler
// takes looks 10 ms later, so it yields after each task, and renders and effects come a task or more after the
// reply or event that caused them. A test that looks at the page without waiting for what comes later fails
// here every time instead of now and then on CI.
const realNow = performance.now.bind(performance);
let late = 0;
performance.now = () => realNow() + (late += 10);
