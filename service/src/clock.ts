/**
 * The service's notion of "now". Tests that depend on dates (analytics, report ranges, new
 * meetings) pin it through the test hooks; otherwise it is the wall clock.
 */
export class Clock {
  private fixed: number | null = null;

  now(): Date {
    return new Date(this.fixed ?? Date.now());
  }

  iso(): string {
    return this.now().toISOString();
  }

  /** Pins the clock to an instant, or lets it run again with null. */
  set(instant: Date | null): void {
    this.fixed = instant ? instant.getTime() : null;
  }
}
