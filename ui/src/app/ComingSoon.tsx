import { EmptyState } from '../components/EmptyState';

/** Stands in for a section whose screen is not built yet. */
export function ComingSoon() {
  return (
    <EmptyState title="Coming soon" icon="sparkle">
      This part of Lumra is on its way.
    </EmptyState>
  );
}
