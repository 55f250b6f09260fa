import { columnHeights, type SeriesPoint } from '../lib/activity';
import './panels.css';

interface ColumnChartProps {
  points: SeriesPoint[];
  /** The label under each column. */
  labels: string[];
  /** Each column's tooltip. */
  titles: string[];
  /** The least height in percent of a non-zero column. */
  minimum: number;
  label: string;
}

/** Counts over time as columns: the count above (blank for 0), the bar, the label below. */
export function ColumnChart({ points, labels, titles, minimum, label }: ColumnChartProps) {
  const heights = columnHeights(points, minimum);
  return (
    <ol className="columns" aria-label={label}>
      {points.map((point, i) => (
        <li className="columns__column" key={point.key} title={titles[i]} aria-label={titles[i]}>
          <span className="columns__count">{point.count > 0 ? point.count : ''}</span>
          <span className="columns__track">
            <span className="columns__bar" style={{ height: `${heights[i]}%` }} data-empty={point.count === 0} />
          </span>
          <span className="columns__label">{labels[i]}</span>
        </li>
      ))}
    </ol>
  );
}

export interface BarRow {
  name: string;
  /** The figure shown at the row's end. */
  value: string;
  /** The bar's width in percent. */
  percent: number;
  tone?: 'brand' | 'green' | 'coral' | 'saffron';
}

/** Horizontal bars with a name and a figure per row. */
export function BarList({ rows, label }: { rows: BarRow[]; label: string }) {
  return (
    <ul className="bars" aria-label={label}>
      {rows.map((row) => (
        <li className="bars__row" key={row.name}>
          <span className="bars__name" dir="auto">
            {row.name}
          </span>
          <span className="bars__value">{row.value}</span>
          <span className="bars__track" aria-hidden="true">
            <span className="bars__bar" data-tone={row.tone ?? 'brand'} style={{ width: `${row.percent}%` }} />
          </span>
        </li>
      ))}
    </ul>
  );
}
