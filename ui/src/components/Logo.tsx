interface LogoProps {
  size?: number;
  className?: string;
}

/** The Lumra mark: a rounded tile with a small waveform. */
export function LogoMark({ size = 32, className }: LogoProps) {
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 48 48" aria-hidden="true" focusable="false">
      <rect width="48" height="48" rx="13" fill="var(--brand-tile, var(--color-logo-tile))" />
      <g stroke="var(--brand-wave, var(--color-logo-wave))" strokeWidth="4" strokeLinecap="round">
        <path d="M13 21v6" />
        <path d="M19.5 15v18" />
        <path d="M26 19v10" />
        <path d="M32.5 12v24" />
      </g>
      <circle cx="38" cy="24" r="2.4" fill="var(--brand-wave, var(--color-logo-wave))" />
    </svg>
  );
}
