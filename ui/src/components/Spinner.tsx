import './components.css';

/** A turning ring; with a label it is announced as a status, without one it is decoration. */
export function Spinner({ label, size = 20 }: { label?: string; size?: number }) {
  return (
    <span
      className="spinner"
      style={{ width: size, height: size }}
      {...(label ? { role: 'status', 'aria-label': label } : { 'aria-hidden': true })}
    />
  );
}
