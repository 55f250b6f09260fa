import './components.css';

interface PlaceholderCardsProps {
  count?: number;
  /** "grid" for card lists (the vault), "rows" for lists of rows. */
  layout?: 'grid' | 'rows';
  label?: string;
}

/** Shimmering stand-ins while a list loads; announced once to assistive technology. */
export function PlaceholderCards({ count = 9, layout = 'grid', label = 'Loading…' }: PlaceholderCardsProps) {
  return (
    <div className="placeholders" data-layout={layout} role="status" aria-label={label}>
      {Array.from({ length: count }, (_, i) => (
        <div className="placeholder-card" key={i} aria-hidden="true">
          <span className="placeholder-line placeholder-line--short" />
          <span className="placeholder-line" />
          <span className="placeholder-line placeholder-line--faint" />
        </div>
      ))}
    </div>
  );
}
